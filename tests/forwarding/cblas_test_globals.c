/* Preloaded for the reference CBLAS test programs only. Their error-exit
 * handler reads RowMajorStrg, a variable of the reference CBLAS that they
 * copy into themselves (a copy relocation resolved at start-up against the
 * library that serves "libblas.so.3"). Neither the entry library nor
 * OpenBLAS defines it (without this, the programs do not start on either),
 * so this supplies the definition the copy is made from; the reference
 * library's own uses are bound to the program's copy by the open back
 * end. */
__attribute__((visibility("default"))) int RowMajorStrg = 0;
__attribute__((visibility("default"))) int CBLAS_CallFromC = 0;
