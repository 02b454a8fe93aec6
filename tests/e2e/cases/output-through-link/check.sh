test -L KLOV.MSG && test "$(readlink KLOV.MSG)" = real/B.MSG
