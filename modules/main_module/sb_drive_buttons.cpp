/*
 * Implements two status bar parts for attaching image files to storage devices, with the path,
 * filter and file dialog helpers they share. SB_DriveButton serves one fixed unit of one device;
 * SB_StorageMediaButton lets the user pick among the units of several devices and saves the
 * choice. Clicks only post a deferred call, and the dialog or detach runs from that call. OnTick
 * compares the device's media list with the paths last shown, so images changed elsewhere also
 * reach the display.
 */
#include "modules/main_module/sb_drive_buttons.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "modules/main_module/main_module.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

constexpr size_t kFileBufferSize = 4096;
// Button width used by automatic adjustment when there is no file name to measure.
constexpr int kEmptyFileButtonWidth = 88;

// Asks the device for its current list on each call. A unit outside the list gives an empty path,
// the same as a unit without an image.
std::string PathOfUnit(StorageMediaUserInterface* media, int unit)
{
    std::vector<MediaRecord> list = media->GetMediaList();
    return unit >= 0 && unit < static_cast<int>(list.size()) ? list[static_cast<size_t>(unit)].path : std::string();
}

}  // namespace

// Works out what the file dialog opens with. From "disks\a.dsk" and the folder "/cfg" it makes the
// file "/cfg/disks/a.dsk" and the folder "/cfg/disks/"; an empty path proposes the configuration
// folder and no file.
ProposedImage ProposeImageFile(const std::string& path, const std::string& configFolder)
{
    ProposedImage proposed;
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    std::string folder = configFolder;
    // Adds the separator only where it is missing. An empty folder stays empty, since a lone slash
    // would turn a relative path into an absolute one.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    if (p.empty()) {
        proposed.folder = folder;
        return proposed;
    }
    // A relative path lives in the main configuration folder.
    proposed.file = p.front() == '/' ? p : folder + p;
    // The folder keeps its final slash. Without a slash in the path, npos + 1 wraps to 0 and the
    // folder is empty.
    proposed.folder = proposed.file.substr(0, proposed.file.find_last_of('/') + 1);
    return proposed;
}

// Groups are split at '|' and extensions at ';'. "dsk;img|bin" becomes the entries "*.dsk;*.img",
// "*.bin" and "*.*", each written twice, as label and as pattern, with a zero byte after each
// string and one more at the end.
std::string ImageFileFilter(const char* fileTypes)
{
    std::string filter;
    const std::string types = fileTypes ? fileTypes : "";
    size_t start = 0;
    while (!types.empty() && start <= types.size()) {
        // A missing separator gives npos, which is cut to the length; start then becomes one more
        // than the length and ends the loop. The inner loop ends in the same way.
        const size_t end = std::min(types.find('|', start), types.size());
        const std::string group = types.substr(start, end - start);
        std::string patterns;
        size_t from = 0;
        while (from <= group.size()) {
            const size_t to = std::min(group.find(';', from), group.size());
            // Empty pieces, as in "dsk;;img", add no pattern.
            if (to > from)
                patterns += (patterns.empty() ? "*." : ";*.") + group.substr(from, to - from);
            from = to + 1;
        }
        // An empty group gets no entry, because an empty string would end the filter list early
        // for the dialog.
        if (!patterns.empty()) {
            filter += patterns;
            // Zero bytes are appended as single characters, since appending a literal would stop
            // at its first zero.
            filter += '\0';
            filter += patterns;
            filter += '\0';
        }
        start = end + 1;
    }
    filter += "*.*";
    filter += '\0';
    filter += "*.*";
    filter += '\0';
    filter += '\0';
    return filter;
}

// Returns an empty string when nothing was chosen. A chosen path is returned even if the device
// refused it, so callers that need to know look at *attached.
std::string ChooseAndAttachImage(ObjectClass* part, StorageMediaUserInterface* media, int unit, HWND owner,
                                 bool* attached)
{
    *attached = false;
    ConfigInterface* config = part->GetConfig();
    if (!config || !media)
        return "";
    const ProposedImage proposed = ProposeImageFile(PathOfUnit(media, unit), config->GetMainConfigFolder());
    std::vector<char> file(kFileBufferSize, '\0');
    // The buffer is zero-filled and at most one byte less than its size is copied, so even a cut
    // path is terminated. The dialog writes its answer into the same buffer.
    std::strncpy(file.data(), proposed.file.c_str(), kFileBufferSize - 1);
    // These strings are named locals because ofn keeps only pointers to their text, which must
    // live until the dialog returns.
    const std::string filter = ImageFileFilter(media->GetFileTypes());
    const std::string defaultExtension = media->GetFileTypes();
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = GetModuleHandleA(nullptr);
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(kFileBufferSize);
    ofn.lpstrInitialDir = proposed.folder.c_str();
    ofn.lpstrDefExt = defaultExtension.c_str();
    // The create prompt lets the user confirm a name that does not exist yet, so the chosen file
    // need not exist when it is passed to AttachImage.
    ofn.Flags = OFN_CREATEPROMPT | OFN_HIDEREADONLY;
    // Cancelling and a dialog error end alike, with the device unchanged.
    if (!GetOpenFileNameA(&ofn))
        return "";
    const char* chosen = file.data();
    // The path as returned by StripProgramFolder is the one attached, and callers show the same
    // text.
    const std::string shown = config->StripProgramFolder(&chosen);
    *attached = media->AttachImage(unit, shown.c_str(), true);
    return shown;
}

// ---------------------------------------------------------------------------------------------

SB_DriveButton::SB_DriveButton(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "StatusBarPart", "SB_DriveButton", objectName,
                  Main_module_Records().FindType("SB_DriveButton"), false),
      unitNumber_("Unit_Number", "", this, 0, 0, 7, {}, 0, kModeConfig, false)
{
    if (GetInitState() == 0)
        return;
    AddPlacing(MakeCallback<&SB_DriveButton::Place>(this), MakeCallback<&SB_DriveButton::AttachDevice>(this));
}

SB_DriveButton::~SB_DriveButton()
{
    if (button_)
        button_->Release();
}

// The part takes one device. The unit is checked against its unit count before anything is stored:
// with 4 units the highest number is 3, so unit 4 is refused and the part stays free.
bool SB_DriveButton::AttachDevice(ObjectClass* object)
{
    if (media_) {
        SetErrorText(FormatTranslated("Object [%s] already has attached object [%s] !!!", GetName(),
                                      device_ ? device_->GetName() : "")
                         .c_str());
        return false;
    }
    auto* media = GetCheckedInterfaceAs<StorageMediaUserInterface>(object, "StorageMediaUserInterface");
    if (!media)
        return false;
    if (unitNumber_.GetValue() > media->GetUnitCount() - 1) {
        SetErrorText(FormatTranslated("Object [%s] has maximal Unit Number: %i !!!", object->GetName(),
                                      media->GetUnitCount() - 1)
                         .c_str());
        return false;
    }
    media_ = media;
    device_ = object;
    // The button may have been placed before the device came; if not, Place writes the label.
    if (button_)
        UpdateDriveLabel();
    // A device without drive state still shows its label and image.
    if (object->FindInterface("StorageDriveInterface"))
        drive_ = GetCheckedInterfaceAs<StorageDriveInterface>(object, "StorageDriveInterface");
    return true;
}

bool SB_DriveButton::Place(WorkfieldOwnerStatusBarClass* bar)
{
    DriveButtonParams p;
    p.fontHeight = 12;
    p.width = 36;
    p.height = 18;
    p.x = 0;
    p.y = -3;
    p.callback = MakeCallback<&SB_DriveButton::OnButtonClick>(this);
    p.referenceWindow = GetOwnerWindow();
    p.parent = bar->GetWindow();
    KeepControl(new DriveButtonClass(p), &button_);
    if (!AddToBar(0, button_))
        return Refused();
    UpdateDriveLabel();
    return true;
}

// Joins the device name and the unit, so "MX" with unit 1 is labelled "MX1". Does nothing until
// both the device and the button are there.
void SB_DriveButton::UpdateDriveLabel()
{
    if (!media_ || !button_)
        return;
    button_->SetName(FormatText("%s%i", media_->GetDeviceName(), unitNumber_.GetValue()).c_str());
}

void SB_DriveButton::OnTick()
{
    if (!media_ || !button_)
        return;
    const int unit = unitNumber_.GetValue();
    const std::string path = PathOfUnit(media_, unit);
    // The text is sent only when the path changed, while the drive states below are sent on every
    // tick.
    if (path != shownPath_) {
        shownPath_ = path;
        button_->SetMediaText(path.c_str());
    }
    if (!drive_)
        return;
    button_->SetWriteProtected(drive_->IsWriteProtected(unit));
    button_->SetMotorOn(drive_->IsMotorOn(unit));
    button_->SetActive(drive_->IsUnitActive(unit));
    button_->SetHeadPosition(drive_->GetHeadPosition(unit));
}

// A non-zero argument leads to the file dialog, zero to ejecting. The work is deferred so that the
// modal dialog does not run inside the button's own callback.
void SB_DriveButton::OnButtonClick(int choose)
{
    if (ConfigInterface* config = GetConfig())
        config->PostDeferredCall(choose ? MakeCallback<&SB_DriveButton::ChooseMediaFile>(this)
                                        : MakeCallback<&SB_DriveButton::EjectMedia>(this));
}

void SB_DriveButton::ChooseMediaFile()
{
    if (!media_)
        return;
    bool attached = false;
    const std::string shown = ChooseAndAttachImage(this, media_, unitNumber_.GetValue(), GetOwnerWindow(), &attached);
    // After a cancelled or refused choice the old text stays. Storing the new path here keeps the
    // next tick from setting the text again when the device reports the same path.
    if (attached && button_) {
        shownPath_ = shown;
        button_->SetMediaText(shown.c_str());
    }
}

void SB_DriveButton::EjectMedia()
{
    if (!media_)
        return;
    media_->DetachImage(unitNumber_.GetValue());
    shownPath_.clear();
    if (button_)
        button_->SetMediaText("");
}

// ---------------------------------------------------------------------------------------------

SB_StorageMediaButton::SB_StorageMediaButton(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "StatusBarPart", "SB_StorageMediaButton", objectName,
                  Main_module_Records().FindType("SB_StorageMediaButton"), false),
      fileButtonWidthPx_("FileButtonWidth_Px", "", this, 104, 20, 800, {}, 0, kModeConfig, false),
      fileButtonWidthAutoAdjust_("FileButtonWidth_AutoAdjust", "", this, 1, 0, 1, {}, 0, kModeConfig, false)
{
    if (GetInitState() == 0)
        return;
    AddPlacing(MakeCallback<&SB_StorageMediaButton::Place>(this),
               MakeCallback<&SB_StorageMediaButton::AttachDevice>(this));
    // The saved selection can be restored only once the devices are attached, because it is
    // matched against their names.
    AddAfterInitCallback(MakeCallback<&SB_StorageMediaButton::RestoreSelection>(this));
}

SB_StorageMediaButton::~SB_StorageMediaButton()
{
    for (ControlsClass* control : {static_cast<ControlsClass*>(driveMenu_), static_cast<ControlsClass*>(deviceMenu_),
                                   static_cast<ControlsClass*>(fileButton_)})
        if (control)
            control->Release();
}

// Takes any number of devices. Attaching one twice succeeds but lists it once, so it appears once
// in the device menu.
bool SB_StorageMediaButton::AttachDevice(ObjectClass* object)
{
    auto* media = GetCheckedInterfaceAs<StorageMediaUserInterface>(object, "StorageMediaUserInterface");
    if (!media)
        return false;
    if (std::find(devices_.begin(), devices_.end(), media) == devices_.end())
        devices_.push_back(media);
    // shownPaths_ only grows, to fit the device with the most units. The max keeps a negative
    // count from turning into a huge size.
    if (shownPaths_.size() < static_cast<size_t>(std::max(0, media->GetUnitCount())))
        shownPaths_.resize(static_cast<size_t>(media->GetUnitCount()));
    return true;
}

bool SB_StorageMediaButton::Place(WorkfieldOwnerStatusBarClass* bar)
{
    PushMenu3Params menu{nullptr,
                         0,
                         44,
                         18,
                         bar->GetWindow(),
                         GetOwnerWindow(),
                         0,
                         3,
                         0,
                         0,
                         MakeCallback<&SB_StorageMediaButton::OnUnitChosen>(this)};
    KeepControl(new PushMenu3Class(menu), &driveMenu_);
    // The unit menu creates the part, and the file button is then added to that part through
    // partHandle_, so this order has to stay.
    if (!AddToBar(0, driveMenu_)) {
        driveMenu_->Release();
        return Refused();
    }
    fileButtonWidth_ = fileButtonWidthPx_.GetValue();
    PushButtonParams button;
    button.fontHeight = 17;
    button.fontWeight = 600;
    button.pushMode = 2;
    button.width = fileButtonWidth_;
    button.height = 18;
    button.parent = bar->GetWindow();
    button.y = 3;
    button.centerText = 0;
    button.callback = MakeCallback<&SB_StorageMediaButton::OnFileButton>(this);
    KeepControl(new PushButtonClass(button), &fileButton_);
    bar->AddControlToPart(partHandle_, fileButton_, -1);
    return true;
}

// Reads back what SaveSelection wrote and completes the control. "MX1" splits into the name "MX"
// and unit 1; a value without digits means unit 0.
void SB_StorageMediaButton::RestoreSelection()
{
    ConfigInterface* config = GetConfig();
    if (!boundBar_ || !config)
        return;
    char value[256] = {};
    config->LoadStringParameter(this, "SelectedDrive", value, "");
    // The name up to the first digit; the unit from there, read bounded.
    const char* digit = value;
    while (*digit && !std::isdigit(static_cast<unsigned char>(*digit)))
        ++digit;
    const std::string name(value, static_cast<size_t>(digit - value));
    // Reading stops once the number reaches 100000, so a long row of digits cannot overflow.
    long unit = 0;
    for (const char* d = digit; std::isdigit(static_cast<unsigned char>(*d)) && unit < 100000; ++d)
        unit = unit * 10 + (*d - '0');
    // A name that matches no device leaves the selection as it was, and so does a unit number the
    // device does not have.
    for (size_t i = 0; i < devices_.size(); ++i)
        if (name == devices_[i]->GetDeviceName()) {
            selectedDevice_ = static_cast<int>(i);
            if (unit < devices_[i]->GetUnitCount())
                selectedUnit_ = static_cast<int>(unit);
        }
    // The device menu is created only when there is a choice to make. Item ids are indexes into
    // devices_, which OnDeviceChosen relies on.
    if (devices_.size() > 1) {
        PushMenu2Params menu{">",
                             0,
                             14,
                             18,
                             boundBar_->GetWindow(),
                             nullptr,
                             GetOwnerWindow(),
                             0,
                             3,
                             0,
                             0,
                             MakeCallback<&SB_StorageMediaButton::OnDeviceChosen>(this)};
        KeepControl(new PushMenu2Class(menu), &deviceMenu_);
        boundBar_->AddControlToPart(partHandle_, deviceMenu_, 1);
        for (size_t i = 0; i < devices_.size(); ++i)
            deviceMenu_->AddItem(devices_[i]->GetDeviceName(), static_cast<int>(i), 4);
        deviceMenu_->SelectItemByText(devices_[static_cast<size_t>(selectedDevice_)]->GetDeviceName());
    }
    // With no device attached there is nothing to open, so the file button is disabled.
    if (!devices_.empty())
        RebuildDriveMenu();
    else if (fileButton_)
        fileButton_->Disable();
}

std::string SB_StorageMediaButton::UnitPath(int unit)
{
    return devices_.empty() ? std::string() : PathOfUnit(devices_[static_cast<size_t>(selectedDevice_)], unit);
}

// Fills the unit menu from the selected device and shows the selected unit's file. It also records
// the listed paths in shownPaths_, so the next OnTick finds no difference and does not rebuild
// again.
void SB_StorageMediaButton::RebuildDriveMenu()
{
    if (!driveMenu_)
        return;
    driveMenu_->Clear();
    if (devices_.empty())
        return;
    StorageMediaUserInterface* device = devices_[static_cast<size_t>(selectedDevice_)];
    const std::vector<MediaRecord> list = device->GetMediaList();
    const int n = static_cast<int>(list.size());
    const std::string name = device->GetDeviceName();
    // The list is read afresh and may be longer than the array, which the lambda below indexes by
    // unit.
    if (shownPaths_.size() < list.size())
        shownPaths_.resize(list.size());
    auto add = [&](int unit, int x) {
        shownPaths_[static_cast<size_t>(unit)] = list[static_cast<size_t>(unit)].path;
        // A single unit is labelled with the device name alone, several get their number appended.
        const std::string label = n == 1 ? name : name + std::to_string(unit);
        driveMenu_->AddItem(label.c_str(), list[static_cast<size_t>(unit)].path.c_str(), unit, x);
    };
    if (n == 1) {
        add(0, 16);
    } else if (n <= 10) {
        for (int unit = 0; unit < n; ++unit)
            add(unit, 10);
    } else {
        // More than ten units are listed from the highest down, with one-digit numbers set further
        // right to line up with two-digit ones. With 12 units, 11 and 10 go to x 4 and 9 to 0 go
        // to x 12.
        for (int unit = n - 1; unit >= 0; --unit)
            add(unit, unit < 10 ? 12 : 4);
    }
    driveMenu_->SelectItemById(selectedUnit_);
    // A selected unit beyond the list shows an empty file name.
    ShowFileName(selectedUnit_ < n ? list[static_cast<size_t>(selectedUnit_)].path : std::string());
}

// Shows the file name without its folder. With automatic adjustment on, the button is also
// replaced by a new one of fitting width, so pointers to the old button must not be kept across
// this call.
void SB_StorageMediaButton::ShowFileName(const std::string& path)
{
    if (!fileButton_)
        return;
    const std::string f = FileNamePart(path.c_str());
    fileButton_->SetOffText(f.c_str());
    if (!fileButtonWidthAutoAdjust_.GetValue())
        return;
    int width = fileButton_->GetIdealWidth() + 1;
    if (f.empty())
        width = kEmptyFileButtonWidth;
    // The parameter is the upper limit, for the empty width too. At 104, an ideal width of 60
    // gives 61 and one of 150 gives 151, cut to 104.
    width = std::min(width, fileButtonWidthPx_.GetValue());
    PushButtonParams button;
    button.fontHeight = 17;
    button.fontWeight = 600;
    button.pushMode = 2;
    button.width = width;
    button.height = 18;
    button.parent = boundBar_ ? boundBar_->GetWindow() : nullptr;
    button.y = 3;
    button.centerText = 0;
    button.callback = MakeCallback<&SB_StorageMediaButton::OnFileButton>(this);
    PushButtonClass* old = fileButton_;
    // The old button gives up its registration of fileButton_ before the variable is handed to the
    // new one, so the two are not tied to the same pointer.
    old->UnregisterPointer(reinterpret_cast<ControlsClass**>(&fileButton_));
    KeepControl(new PushButtonClass(button), &fileButton_);
    // The bar changes over to the new button while the old one still exists; only then is the old
    // one released.
    if (boundBar_)
        boundBar_->ReplaceControl(partHandle_, old, fileButton_);
    // The button it replaces goes.
    old->Release();
    // The new button starts without the text given to the old one, so it is set again.
    fileButton_->SetOffText(f.c_str());
    fileButtonWidth_ = width;
}

// Writes name and unit as one word, such as "MX1", the form that RestoreSelection takes apart.
void SB_StorageMediaButton::SaveSelection()
{
    ConfigInterface* config = GetConfig();
    if (!config || devices_.empty())
        return;
    config->SaveStringParameter(this, "SelectedDrive",
                                FormatText("%s%u", devices_[static_cast<size_t>(selectedDevice_)]->GetDeviceName(),
                                           static_cast<unsigned>(selectedUnit_))
                                    .c_str());
}

void SB_StorageMediaButton::OnTick()
{
    if (devices_.empty() || !driveMenu_)
        return;
    const std::vector<MediaRecord> list = devices_[static_cast<size_t>(selectedDevice_)]->GetMediaList();
    if (shownPaths_.size() < list.size())
        shownPaths_.resize(list.size());
    bool changed = false;
    // The loop goes through all units even after a difference, so every stored path is brought up
    // to date and one rebuild covers them all.
    for (size_t unit = 0; unit < list.size(); ++unit)
        if (list[unit].path != shownPaths_[unit]) {
            shownPaths_[unit] = list[unit].path;
            changed = true;
        }
    if (changed)
        RebuildDriveMenu();
}

// The path comes from the menu item, as it was at the last rebuild; null is shown as no file.
void SB_StorageMediaButton::OnUnitChosen(const char*, const char* path, int unit)
{
    selectedUnit_ = unit;
    ShowFileName(path ? path : "");
    SaveSelection();
}

void SB_StorageMediaButton::OnDeviceChosen(const char*, int index)
{
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return;
    selectedDevice_ = index;
    // Unit numbers belong to the device, so a change of device starts again at its first unit.
    selectedUnit_ = 0;
    RebuildDriveMenu();
    SaveSelection();
}

// Only a non-zero state, the button going down, starts the action; the button coming up again is
// ignored.
void SB_StorageMediaButton::OnFileButton(int state)
{
    if (state == 0)
        return;
    // Ctrl as it is when the button goes down, not when the deferred call runs.
    ctrlAtPress_ = GetKeyState(VK_CONTROL) < 0;
    // The call is posted to the configuration of the bar's owner where there is one, otherwise to
    // the part's own.
    ObjectClass* owner = boundBar_ ? boundBar_->GetOwnerObject() : nullptr;
    ConfigInterface* config = owner && owner->GetConfig() ? owner->GetConfig() : GetConfig();
    if (config)
        config->PostDeferredCall(MakeCallback<&SB_StorageMediaButton::FileButtonAction>(this));
}

// Runs as the deferred call of a press. With Ctrl held at the press it detaches the selected
// unit's image, otherwise it opens the file dialog. The selection is read now, so a change made
// since the press counts.
void SB_StorageMediaButton::FileButtonAction()
{
    if (devices_.empty())
        return;
    StorageMediaUserInterface* device = devices_[static_cast<size_t>(selectedDevice_)];
    if (ctrlAtPress_) {
        ctrlAtPress_ = false;
        // A unit without an image is left alone, which spares a needless detach and rebuild.
        if (!UnitPath(selectedUnit_).empty()) {
            device->DetachImage(selectedUnit_);
            RebuildDriveMenu();
        }
    } else {
        bool attached = false;
        // Any chosen file leads to a rebuild, even one the device refused; the menu is read from
        // the device and so shows what is really attached.
        if (!ChooseAndAttachImage(this, device, selectedUnit_, GetOwnerWindow(), &attached).empty())
            RebuildDriveMenu();
    }
    // The button is put back to its unpressed state on both ways, also after a cancelled dialog.
    // The rebuild may have replaced it, so the member is read again here.
    if (fileButton_)
        fileButton_->SetState(0, false);
}

ObjectClass* CreateSB_DriveButton(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SB_DriveButton(parent, objectName);
}

ObjectClass* CreateSB_StorageMediaButton(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SB_StorageMediaButton(parent, objectName);
}
