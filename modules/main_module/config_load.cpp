// Loading a configuration file.
#include "modules/main_module/config_class.h"

bool ConfigClass::LoadConfig(const char* file)
{
    CloseConfig();
    configFile_ = file ? file : "";
    configNotLoaded_ = 0;
    return true;
}
