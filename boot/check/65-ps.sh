# needs: echo mount ps
# plain
echo step: ps
ps
