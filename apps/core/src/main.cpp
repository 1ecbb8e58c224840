#include "shell/core_main.h"

int main() { tulmo::core::core_main(); }
