/*
 * Builds status-bar parts from a configuration and puts their text and controls into a bar. A part
 * keeps an ordered list of handlers: the base constructor enters the one that binds the bar, and
 * AddPlacing appends the one that fills it, which works on the bound bar. Placing asks the bar for
 * a part and keeps the returned handle, which later text and control calls need. Part controls may
 * arrive before or after the bar; early ones wait in a list until the part is placed.
 */
#include "modules/main_module/SBarPart_Objects.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <new>

#include "modules/main_module/main_module.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"
#include "sorvex/workfield_class.h"

namespace {

constexpr char kPartDataKey[] = "SB_Part_Data";
constexpr char kPartDataFormat[] = "nPosition[%i] | nPriority[%i] | bHidden[%i]";

}  // namespace

std::string MakePartName(const char* typeName)
{
    static std::mutex mutex;
    static std::map<std::string, int> counters;
    int n;
    {
        // The map is shared by the process, so the count is raised and copied under the lock. The
        // name is then built from the local copy, and two threads cannot get the same number for a
        // type.
        std::lock_guard<std::mutex> lock(mutex);
        n = ++counters[typeName];
    }
    return std::string(GetHostInfo()->programName) + "_" + typeName + "_" + std::to_string(n);
}

// A null path counts as empty. "C:\disks\" gives "disks", "a/b.dsk" gives "b.dsk", and "C:" gives
// an empty name because the colon is a cut as well.
std::string FileNamePart(const char* path)
{
    std::string p = path ? path : "";
    if (p.empty())
        return "";
    if (p.back() == '\\' || p.back() == '/')
        p.pop_back();
    const size_t cut = p.find_last_of("\\/:");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// ---------------------------------------------------------------------------------------------

SBarPart_ObjectClass::SBarPart_ObjectClass()
    : ObjectClass(FallbackTag{}, "SBarPart_ObjectClass"), SBarPart_ObjectInterface(this)
{
    // Entered ahead of the early return, so that binding stays first in the list even when no
    // settings are read.
    handlers_.push_back(MakeCallback<&SBarPart_ObjectClass::BindStatusBar>(this));
    ConfigInterface* config = GetConfig();
    if (!config || GetInitState() == 0)
        return;
    // The default handed over is "nPosition[1] | nPriority[0] | bHidden[0]". In the scan, %*c
    // skips the bar between two fields; a mismatch ends the scan, so the fields after it keep
    // their values too.
    char value[256] = {};
    config->LoadStringParameter(this, kPartDataKey, value, FormatText(kPartDataFormat, 1, 0, 0).c_str());
    // A number that cannot be read keeps its value.
    int n = std::sscanf(value, "nPosition[%d] %*c nPriority[%d] %*c bHidden[%d]", &position_, &priority_, &hidden_);
    (void)n;
}

bool SBarPart_ObjectClass::BindStatusBar(WorkfieldOwnerStatusBarClass* bar)
{
    // While a bar is bound a further one is refused, even the same bar again, since the part has a
    // single handle.
    if (boundBar_) {
        ObjectClass* owner = boundBar_->GetOwnerObject();
        SetErrorText(FormatTranslated("StatusBarPart [%s] is already attached to [%s] StatusBar !!!", GetName(),
                                      owner ? owner->GetName() : "")
                         .c_str());
        return false;
    }
    if (!bar || bar->GetGeneration() != 1) {
        SetErrorText(FormatGenerationError("WorkfieldOwnerStatusBarClass"));
        return false;
    }
    boundBar_ = bar;
    return true;
}

void SBarPart_ObjectClass::AddPlacing(PlaceInBarCallback place, AttachCallback attach)
{
    handlers_.push_back(place);
    AttachPoint point;
    point.alias = "";
    point.type = "StatusBarPart";
    point.handler = attach;
    AddAttachPoint(point);
}

HWND SBarPart_ObjectClass::GetOwnerWindow() const
{
    // Each link of the chain may be missing; the result is then a null window.
    ObjectClass* owner = boundBar_ ? boundBar_->GetOwnerObject() : nullptr;
    WorkfieldOwnerInterface* field = owner ? owner->GetWorkfieldOwner() : nullptr;
    return field ? field->GetWindow() : nullptr;
}

bool SBarPart_ObjectClass::Refused()
{
    SetErrorText(boundBar_ ? boundBar_->GetErrorText() : "");
    return false;
}

bool SBarPart_ObjectClass::AddToBar(int textFieldWidth, ControlsClass* control)
{
    // Needs a bound bar. Handle 0 means that the bar refused, and it also marks a part that is not
    // placed yet.
    partHandle_ = boundBar_->AddPart(textFieldWidth, position_, priority_, control, hidden_ != 0);
    return partHandle_ != 0;
}

void SBarPart_ObjectClass::SetFieldText(const std::string& text)
{
    // The untranslated text is kept, so a change of language translates from the source again. An
    // empty text is stored but not sent to the bar.
    fieldText_ = text;
    if (boundBar_ && partHandle_ != 0 && !fieldText_.empty())
        boundBar_->SetPartText(LngTranslate(fieldText_.c_str()), partHandle_);
}

void SBarPart_ObjectClass::OnLanguageChanged(const char* languageName)
{
    ObjectClass::OnLanguageChanged(languageName);
    SetFieldText(fieldText_);
}

// ---------------------------------------------------------------------------------------------

SBarPartControl_ObjectClass::SBarPartControl_ObjectClass(ConfigInterface* config, const char* typeName,
                                                         const char* objectName)
    : ObjectClass(config, "StatusBarPartControl", typeName, objectName, Main_module_Records().FindType(typeName),
                  false),
      SBarPartControl_ObjectInterface(this)
{
}

void SBarPartControl_ObjectClass::AddStateAttachPoint(AttachCallback attach)
{
    AttachPoint point;
    point.alias = "";
    point.type = "StatusBarPartControl";
    point.handler = attach;
    AddAttachPoint(point);
}

// ---------------------------------------------------------------------------------------------

SB_Part::SB_Part(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "StatusBarPart", "SB_Part", objectName, Main_module_Records().FindType("SB_Part"), false)
{
    if (GetInitState() == 0)
        return;
    AddPlacing(MakeCallback<&SB_Part::Place>(this), MakeCallback<&SB_Part::AttachControl>(this));
    if (ConfigInterface* c = GetConfig()) {
        textFieldWidth_ = c->LoadIntParameter(this, "TextFieldWidth_Px", 53, kFormatUnsigned, 0, 4096);
        char text[256] = {};
        c->LoadStringParameter(this, "TextFieldText", text, "-TextField-");
        fieldText_ = text;
    }
}

bool SB_Part::Place(WorkfieldOwnerStatusBarClass*)
{
    // Width 0 means no text field: no part is made here, and the first control makes it in
    // PlaceControl.
    if (textFieldWidth_ != 0) {
        if (!AddToBar(textFieldWidth_, nullptr))
            return Refused();
        SetFieldText(fieldText_);
    }
    for (SBarPartControl_ObjectInterface* partControl : controls_)
        if (!PlaceControl(partControl))
            return false;
    return true;
}

bool SB_Part::PlaceControl(SBarPartControl_ObjectInterface* partControl)
{
    // The control is fetched after the part control has been given the bar, and a refusal takes
    // the bar away again.
    partControl->AttachToStatusBar(boundBar_);
    ControlsClass* control = partControl->GetControl();
    // With width 0 and two controls, the first goes through AddToBar and sets the handle; the
    // second is then added to that same part.
    const bool placed =
        partHandle_ == 0 ? AddToBar(textFieldWidth_, control) : boundBar_->AddControlToPart(partHandle_, control, -1);
    if (placed)
        return true;
    partControl->AttachToStatusBar(nullptr);
    return Refused();
}

bool SB_Part::AttachControl(ObjectClass* object)
{
    auto* partControl =
        GetCheckedInterfaceAs<SBarPartControl_ObjectInterface>(object, "SBarPartControl_ObjectInterface");
    if (!partControl)
        return false;
    controls_.push_back(partControl);
    // Before binding, the entry in the list is enough, because Place goes through the list later.
    return boundBar_ ? PlaceControl(partControl) : true;
}

ObjectClass* CreateSB_Part(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SB_Part(parent, objectName);
}
