# needs: echo sh insmod ifconfig route ping netstat
# plain
echo step: ifconfig
ifconfig lo 127.0.0.1 up
ifconfig dummy0 10.9.8.1 netmask 255.255.255.0 up
ifconfig lo
ifconfig dummy0
echo step: route
route add -net 10.20.0.0 netmask 255.255.0.0 dev dummy0
route add -host 10.30.0.7 gw 10.9.8.2
route -n
route del -host 10.30.0.7 gw 10.9.8.2
route del -net 10.20.0.0 netmask 255.255.0.0 dev dummy0
echo step: netstat
netstat -rn
echo step: ping
ping -c 2 127.0.0.1
ping -c 2 10.9.8.1
