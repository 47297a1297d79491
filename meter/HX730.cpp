/*
 * Starts the program by returning the result of meter::RunHX730.
 */
#include "main.h"

int main() { return meter::RunHX730(); }
