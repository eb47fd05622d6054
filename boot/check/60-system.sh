# needs: echo hostname free ps dmesg
# plain
echo step: hostname
hostname kestrix-vm
hostname
echo step: free
free
echo step: ps
ps
echo step: dmesg
dmesg -s 100
