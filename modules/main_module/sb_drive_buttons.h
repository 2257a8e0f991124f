// Drive and media buttons: "SB_DriveButton" is the lamp of one unit of a storage device (a click chooses an
// image, Ctrl+click ejects it); "SB_StorageMediaButton" lists the units of one or more devices with their images
// and opens the file dialog for the selected unit.
#pragma once

#include <string>
#include <vector>

#include "modules/main_module/SBarPart_Objects.h"
#include "sorvex/abstract_model_storage.h"
#include "sorvex/drive_button.h"
#include "sorvex/push_button.h"
#include "sorvex/push_menu.h"

// The folder the file dialog starts in and the file it proposes, for the unit's current image path: a path's own
// folder (cut at its last '/' or '\'), or the main configuration folder with a relative path in it.
struct ProposedImage {
    std::string folder;  // ends in '/'
    std::string file;
};
ProposedImage ProposeImageFile(const std::string& path, const std::string& configFolder);

// The dialog's filter: "*.DSK;*.TRK" and the like per group of the device's type list, then "*.*"; each entry as
// description and pattern, NUL-separated, with the closing empty string.
std::string ImageFileFilter(const char* fileTypes);

// The file dialog for a unit; on a choice the image is attached (created when missing, remembered in the
// configuration). The chosen path as shown, or empty when cancelled.
std::string ChooseAndAttachImage(ObjectClass* part, StorageMediaUserInterface* media, int unit, HWND owner,
                                 bool* attached);

class SB_DriveButton : public SBarPart_ObjectClass, public TicksUserClass {
public:
    SB_DriveButton(ConfigInterface* config, const char* objectName);
    ~SB_DriveButton() override;

    void OnTick() override;
    DriveButtonClass* GetButton() const { return button_; }

private:
    bool AttachDevice(ObjectClass* object);
    bool Place(WorkfieldOwnerStatusBarClass* bar);
    void OnButtonClick(int choose);
    void ChooseMediaFile();
    void EjectMedia();
    void UpdateDriveLabel();

    IntegerConstant unitNumber_;
    ObjectClass* device_ = nullptr;
    StorageMediaUserInterface* media_ = nullptr;
    StorageDriveInterface* drive_ = nullptr;
    DriveButtonClass* button_ = nullptr;
    std::string shownPath_;
};

class SB_StorageMediaButton : public SBarPart_ObjectClass, public TicksUserClass {
public:
    SB_StorageMediaButton(ConfigInterface* config, const char* objectName);
    ~SB_StorageMediaButton() override;

    void OnTick() override;

    PushMenu3Class* GetDriveMenu() const { return driveMenu_; }
    PushMenu2Class* GetDeviceMenu() const { return deviceMenu_; }
    PushButtonClass* GetFileButton() const { return fileButton_; }
    int GetSelectedDevice() const { return selectedDevice_; }
    int GetSelectedUnit() const { return selectedUnit_; }

private:
    bool AttachDevice(ObjectClass* object);
    bool Place(WorkfieldOwnerStatusBarClass* bar);
    void RestoreSelection();
    void RebuildDriveMenu();
    void ShowFileName(const std::string& path);
    void SaveSelection();
    void OnUnitChosen(const char* name, const char* path, int unit);
    void OnDeviceChosen(const char* text, int index);
    void OnFileButton(int state);
    void FileButtonAction();
    std::string UnitPath(int unit);

    IntegerConstant fileButtonWidthPx_;
    IntegerConstant fileButtonWidthAutoAdjust_;
    std::vector<StorageMediaUserInterface*> devices_;
    std::vector<std::string> shownPaths_;
    int selectedDevice_ = 0;
    int selectedUnit_ = 0;
    bool ctrlAtPress_ = false;
    PushMenu3Class* driveMenu_ = nullptr;
    PushMenu2Class* deviceMenu_ = nullptr;
    PushButtonClass* fileButton_ = nullptr;
    int fileButtonWidth_ = 104;
};

ObjectClass* CreateSB_DriveButton(ConfigInterface* parent, const char* objectName);
ObjectClass* CreateSB_StorageMediaButton(ConfigInterface* parent, const char* objectName);
