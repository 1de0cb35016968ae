; Products of 16-bit values whose true value does not fit in an int.
DW -1 * -1, 50972 * 50972, -7 * 45575
