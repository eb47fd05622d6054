# needs: echo poweroff
# plain
echo step: poweroff
poweroff
