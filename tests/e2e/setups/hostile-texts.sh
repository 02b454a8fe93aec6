# A FrontDoor history whose texts carry the codes of every dialect and control bytes, as a
# DOS mailer writes its peers' names: HIST.HIS. And the template HOSTILE.TPL, which shows
# each text whole and each cut to four characters before the letters that would complete a
# code of one dialect (SP after a tilde, PA after a pipe, CLS@ and 0F@ after an @).
u16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16)); }
# text TEXT ROOM: the length byte, the text and zeros up to the room.
text() {
  local n
  n=$(printf '%s' "$1" | LC_ALL=C wc -c)
  printf "\\x$(printf %02x "$n")%s" "$1"
  head -c $(($2 - n)) /dev/zero
}
# record NODE NAME LOCATION: an entry of 1996-06-07 09:NODE:00 from 1:251/NODE, 100 bytes in.
record() {
  u16 1996; u16 6; u16 7; u16 9; u16 "$1"; u16 0
  u16 1; u16 251; u16 "$1"; u16 0
  text "$2" 30; text "$3" 37
  printf '\000'; u16 30; u32 100; u32 0; u16 0
}
{
  record 0 '' ''
  record 1 'Joe~SP`0C|CL|PA|16|31Mystic' '@X0F@CLS@@HANGUP@ @POS:4294967297@'
  record 2 $'Bob|\001P\001L\0035@0F@ ~sp' $'\033]0;owned\007\033[2J\177 `0c'
  record 3 'Ann@CLS@ @USER@ @PAUSE@' $'Ann@0F@ |UH |pa ~'
} > HIST.HIS
printf '%s\r\n' '01 Hostile texts' \
  '02 [@HA] [@HC] [@JR04@HASP] [@JR04@HAPA] [@JR04@HACLS@] [@JR04@HA0F@] [@JR04@HCCLS@]' \
  '06 end' > HOSTILE.TPL
