/*
 * Leaves one token and defines a function-like macro, on first inclusion only.
 */
#ifndef GUARDED_H
#define GUARDED_H
guarded_once
#define FROM_HEADER(x) header(x)
#endif
