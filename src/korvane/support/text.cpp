#include "korvane/support/text.hpp"
