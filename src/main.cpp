/*
 * Hands control to studio::run and exits with its result.
 */
#include "shell/startup.hpp"

int main() { return studio::run(); }
