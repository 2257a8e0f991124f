// [links] statements. Until they are built a statement is reported as not linked.
#include "modules/main_module/config_class.h"

#include "sorvex/lng.h"

bool ConfigClass::ParseLinksLine(const char* line)
{
    std::string text = "\n";
    text += LngTranslate("Wrong CFG [links] line: '%s'\n");
    char message[1024];
    snprintf(message, sizeof message, text.c_str(), line);
    PrintError(message);
    return true;
}
