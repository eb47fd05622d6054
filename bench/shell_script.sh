# bench/shell_script.sh: the script benchmark: loops over `set --` lists,
# case, ${x#...} trims, function calls, the test builtin, command
# substitution and here-documents, 10^5 iterations in all, no arithmetic.
n=0
count() {
    case $1 in
    *0) n=${n}x ;;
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
            set -- $a $b $c 0 1 2 3 4 5 6
            for d in "$@"; do
                count $a$b$c$d
                trim pre_mid_post
                if test "$d" = 9; then
                    case $c$d in
                    99) x=$(echo $a$b); y=$(cat <<E
$x $a
E
)
                    ;;
                    esac
                fi
            done
        done
    done
done
echo ${#n} $x $y
