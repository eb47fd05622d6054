# needs: echo
# plain
echo step: start
