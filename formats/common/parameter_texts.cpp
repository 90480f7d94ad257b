#include "formats/common/parameter_texts.h"
