#include "src/store/store-memory.h"
