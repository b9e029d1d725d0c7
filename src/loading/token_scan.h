// Scanning of the whitespace-separated tokens that every input file is made of.
#pragma once

#include <cstdio>

// Scans the next token into buf as fscanf's "%s" does. Returns false when no
// token could be scanned; buf then keeps what it held before.
bool scan_token(FILE* in);
