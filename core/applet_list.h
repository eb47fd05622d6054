// core/applet_list.h: the one declaration list of all applets.
//
// Each row is APPLET(name, entry function, privilege, usage text). The build
// sorts the rows, lays out the name block and packs the usage texts from this
// list alone; nothing else names the set of applets. A usage text of "\b"
// means the applet has no usage text; "" is the empty text.
//
// The applet count, the usage-text size and the entry declarations are
// derived from this list too; an entry that no file defines is a link error.
//
// No include guard: the including file defines APPLET first.

APPLET("[",             test_main,     PRIV_DROP, "EXPRESSION ]")
APPLET("[[",            test_main,     PRIV_DROP, "EXPRESSION ]")
APPLET("ash",           ash_main,      PRIV_DROP, "\b")
APPLET("cat",           cat_main,      PRIV_DROP, "[-u] [FILE]...")
APPLET("chmod",         chmod_main,    PRIV_DROP, "[-R] MODE[,MODE]... FILE...")
APPLET("chroot",        chroot_main,   PRIV_DROP, "NEWROOT [PROG [ARGS]]")
APPLET("cp",            cp_main,       PRIV_DROP, "[OPTIONS] SOURCE DEST")
APPLET("cut",           cut_main,      PRIV_DROP, "[OPTIONS] [FILE]...")
APPLET("date",          date_main,     PRIV_DROP, "[OPTIONS] [+FMT] [TIME]")
APPLET("dd",            dd_main,       PRIV_DROP,
       "[if=FILE] [of=FILE] [ibs=N] [obs=N] [bs=N] [count=N] [skip=N]\n\t[seek=N] [conv=notrunc|noerror|sync|fsync]")
APPLET("dmesg",         dmesg_main,    PRIV_DROP, "[-c] [-n LEVEL] [-s SIZE]")
APPLET("dnsdomainname", hostname_main, PRIV_DROP, "\b")
APPLET("echo",          echo_main,     PRIV_DROP, "[-neE] [ARG...]")
APPLET("free",          free_main,     PRIV_DROP, "")
APPLET("getopt",        getopt_main,   PRIV_DROP, "[OPTIONS]")
APPLET("grep",          grep_main,     PRIV_DROP, "[-HhrilLnqvsoeF] PATTERN [FILE]...")
APPLET("halt",          halt_main,     PRIV_DROP, "[-d delay] [-n] [-f]")
APPLET("hexdump",       hexdump_main,  PRIV_DROP, "[-bcCdefnosvx] FILE...")
APPLET("hostname",      hostname_main, PRIV_DROP, "[OPTIONS] [HOSTNAME | -F FILE]")
APPLET("ifconfig",      ifconfig_main, PRIV_DROP, "[-a] interface [address]")
APPLET("init",          init_main,     PRIV_DROP, "")
APPLET("insmod",        insmod_main,   PRIV_DROP, "FILE [symbol=value]...")
APPLET("kill",          kill_main,     PRIV_DROP, "[-l] [-SIG] PID...")
APPLET("killall",       kill_main,     PRIV_DROP, "[-l] [-q] [-SIG] process-name...")
APPLET("ln",            ln_main,       PRIV_DROP, "[OPTIONS] TARGET... LINK_NAME|DIRECTORY")
APPLET("ls",            ls_main,       PRIV_DROP, "[-1AaCdilnsxk] [FILE]...")
APPLET("lsmod",         lsmod_main,    PRIV_DROP, "")
APPLET("mkdir",         mkdir_main,    PRIV_DROP, "[OPTIONS] DIRECTORY...")
APPLET("mknod",         mknod_main,    PRIV_DROP, "[OPTIONS] NAME TYPE MAJOR MINOR")
APPLET("mount",         mount_main,    PRIV_DROP, "[flags] DEVICE NODE [-o OPT,OPT]")
APPLET("netstat",       netstat_main,  PRIV_DROP, "[-laentuwxrWp]")
APPLET("ping",          ping_main,     PRIV_KEEP, "[OPTIONS] HOST")
APPLET("ping6",         ping_main,     PRIV_KEEP, "[OPTIONS] HOST")
APPLET("poweroff",      halt_main,     PRIV_DROP, "[-d delay] [-n] [-f]")
APPLET("ps",            ps_main,       PRIV_DROP, "")
APPLET("pwd",           pwd_main,      PRIV_DROP, "")
APPLET("reboot",        halt_main,     PRIV_DROP, "[-d delay] [-n] [-f]")
APPLET("renice",        renice_main,   PRIV_DROP, "{{-n INCREMENT} | PRIORITY} [[-p | -g | -u] ID...]")
APPLET("rm",            rm_main,       PRIV_DROP, "[OPTIONS] FILE...")
APPLET("rmmod",         rmmod_main,    PRIV_DROP, "[OPTIONS] [MODULE]...")
APPLET("route",         route_main,    PRIV_DROP, "[{add|del|delete}]")
APPLET("sh",            ash_main,      PRIV_DROP, "\b")
APPLET("sleep",         sleep_main,    PRIV_DROP, "N")
APPLET("tar",           tar_main,      PRIV_DROP, "-[xtvO] [-f TARFILE] [-C DIR] [FILE(s)]...")
APPLET("test",          test_main,     PRIV_DROP, "EXPRESSION ]")
APPLET("tftp",          tftp_main,     PRIV_DROP, "[OPTIONS] HOST [PORT]")
APPLET("top",           top_main,      PRIV_DROP, "[-b] [-nCOUNT] [-dSECONDS]")
APPLET("umount",        umount_main,   PRIV_DROP, "[flags] FILESYSTEM|DIRECTORY")
APPLET("watchdog",      watchdog_main, PRIV_DROP, "[-t N[ms]] [-T N[ms]] [-F] DEV")
APPLET("wget",          wget_main,     PRIV_DROP, "[-csq] [-O file] [-Y on/off] [-P DIR] [-U agent] url")
