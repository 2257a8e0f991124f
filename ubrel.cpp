// Host program. Until the configuration object exists it only says so.
#include <cstdio>

int main()
{
    std::printf("zv: no configuration is loaded\n");
    return 0;
}
