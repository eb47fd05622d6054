# needs: echo sh insmod ifconfig route ping netstat rmmod
echo step: ifconfig
ifconfig lo 127.0.0.1 up
ifconfig dummy0 10.9.8.1 netmask 255.255.255.0 up
ifconfig dummy1 10.9.9.1 netmask 255.255.255.0 broadcast + mtu 1400
echo "ifconfig: status $?"
ifconfig lo
ifconfig dummy0
ifconfig -a dummy1
ifconfig dummy1 -up
echo "ifconfig -up: status $?"
echo step: route
route add -net 10.20.0.0 netmask 255.255.0.0 dev dummy0
route add -host 10.30.0.7 gw 10.9.8.2
echo "route add: status $?"
route -n
route del -host 10.30.0.7 gw 10.9.8.2
route del -net 10.20.0.0 netmask 255.255.0.0 dev dummy0
echo "route del: status $?"
route del -net 10.20.0.0 netmask 255.255.0.0 dev dummy0
echo "route del again: status $?"
echo step: netstat
netstat -rn
netstat -ren
echo step: ping
ping -c 2 127.0.0.1
echo "ping lo: status $?"
ping -c 2 10.9.8.1
echo "ping dummy0: status $?"
ifconfig dummy0 down
ifconfig dummy1 down
rmmod dummy
echo "rmmod dummy: status $?"
