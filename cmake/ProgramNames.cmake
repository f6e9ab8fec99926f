# The names that a user may know the program by, for the menu entry's keywords,
# the metainfo and the package's description. The window's title and the
# banner are the program's own texts: tests/packaging checks that these are
# the ones it shows.
set(SETTLEMENT_WINDOW_TITLE "门诊实时结算HIS调用接口示例")
set(SETTLEMENT_BANNER "岚澄市医疗保险门诊实时结算HIS接口调用示例")
