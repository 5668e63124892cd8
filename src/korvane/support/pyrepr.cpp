#include "korvane/support/pyrepr.hpp"
