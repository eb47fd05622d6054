# bench/shell_script.sh: the script benchmark: 10^5 iterations over
# `set --` lists with case, ${x#...} trims, function calls and the test
# builtin; every 100th iteration also runs a command substitution and a
# here-document. No arithmetic.
n=
count() {
    case $1 in
    *00) n=${n}x ;;
    esac
}
trim() {
    v=${1#pre_}
    v=${v%_post}
    [ "$v" = mid ] || echo bad
}
for a in 0 1 2 3 4 5 6 7 8 9; do
    for b in 0 1 2 3 4 5 6 7 8 9; do
        for c in 0 1 2 3 4 5 6 7 8 9; do
            for d in 0 1 2 3 4 5 6 7 8 9; do
                set -- 0 1 2 3 4 5 6 7 8 9
                for e in "$@"; do
                    count $a$b$c$d$e
                    trim pre_mid_post
                    if test "$e$d" = 99; then
                        x=$(echo $a$b$c)
                        y=$(cat <<E
$x $a
E
)
                    fi
                done
            done
        done
    done
done
echo ${#n} $x $y
