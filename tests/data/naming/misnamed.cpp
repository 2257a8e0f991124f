// Not built: the naming check's own test runs the check on this file, whose global is misnamed.
constexpr int kLimit = 3;
int g_count = kLimit;
