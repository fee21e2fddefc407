/* Constant tables at file level: initialised, without initialiser, negative elements, a short
   initialiser. */
_eTPU_constant_table three[3] = { 5, 6, 7 };
_eTPU_constant_table four[4];
_eTPU_constant_table negative[3] = { -1, -8388608, 8388607 };
_eTPU_constant_table short_init[5] = { 9, 8 };
