/* A library with nothing to bind, which the binding probe's threads open
 * and close in a loop while the back end opens its provider. */
int churn_library_value(void) { return 1; }
