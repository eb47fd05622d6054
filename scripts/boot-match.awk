# awk -f boot-match.awk EXPECTED LOG: see scripts/boot-check for the format.
FNR == NR { want[++nwant] = $0; next }
{ got[++ngot] = $0 }
END {
	fail = 0
	for (k = 1; k <= nwant; k++) {
		if (substr(want[k], 1, 2) != "! ") continue
		pat = substr(want[k], 3)
		for (j = 1; j <= ngot; j++)
			if (got[j] ~ pat) { printf "boot-check: unwanted line %d: %s\n", j, got[j]; fail = 1 }
	}
	j = 1; last = 0
	for (k = 1; k <= nwant; k++) {
		w = want[k]
		if (substr(w, 1, 2) == "! ") continue
		regex = substr(w, 1, 2) == "~ "
		pat = substr(w, 3)
		while (j <= ngot && !(regex ? got[j] ~ pat : got[j] == w)) j++
		if (j > ngot) {
			printf "boot-check: expected line %d not found after log line %d: %s\n", k, last, w
			fail = 1
			break
		}
		last = j++
	}
	exit fail
}
