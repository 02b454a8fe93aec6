# A binkd log across a year's end through import into a history file for klov.
"$KLOV_HIST" import --year 2027 binkd.log CALLS.HIS || exit 1
printf '%s\r\n' \
  '01 Calls since @HX @HW' \
  '02 @HY-@HM-@HD @HH:@HI:@HS @HZ:@HN/@HO.@HP @JR22@HA @JR15@HC R @HR E @HE L @HL' \
  '03 @HY-@HM-@HD @HH:@HI:@HS @HZ:@HN/@HO.@HP @JR22@HA @JR15@HC R @HR E @HE L @HL' \
  '04 @HY-@HM-@HD @HH:@HI:@HS @HZ:@HN/@HO.@HP @JR22@HA @JR15@HC R @HR E @HE L @HL' \
  '05 @HY-@HM-@HD @HH:@HI:@HS @HZ:@HN/@HO.@HP @JR22@HA (nothing moved)' \
  '06 In all @HK received, @HJ sent' > IMPORT.TPL
