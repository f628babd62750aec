#include "src/store/text.h"
