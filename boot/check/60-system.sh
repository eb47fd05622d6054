# needs: echo hostname free dmesg
# plain
echo step: hostname
hostname kestrix-vm
hostname
echo step: free
free
echo step: dmesg
dmesg -s 100
