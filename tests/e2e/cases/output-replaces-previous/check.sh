test "$(stat -c %a KLOV.MSG)" = 640
