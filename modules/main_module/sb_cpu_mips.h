// Processor speed parts: "SB_CPU_MIPS" shows how fast the attached processor really runs (and its clock in the
// bar's first text part); "SB_CPU_MIPS_Limit" offers the processor's speed limits in a menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/main_module/SBarPart_Objects.h"
#include "sorvex/abstract_model.h"
#include "sorvex/flash_button.h"
#include "sorvex/push_menu.h"

class SB_CPU_MIPS : public SBarPart_ObjectClass, public TicksUserClass {
public:
    SB_CPU_MIPS(ConfigInterface* config, const char* objectName);
    ~SB_CPU_MIPS() override;

    void OnTick() override;
    void OnLanguageChanged(const char* languageName) override;

    FlashButtonClass* GetDisplay() const { return display_; }
    // " MIPS:  2.500 " from the mean of the window's rates; "   F: 5.000 MHz" from the window's cycles.
    static std::string MipsText(double average);
    static std::string FrequencyText(double megahertz);

private:
    bool AttachCPU(ObjectClass* object);
    bool Place(WorkfieldOwnerStatusBarClass* bar);
    void SetFrequencyText(const std::string& text);
    // Changes of the processor's Power, Reset and Pause so far: a window in which this count moved
    // held a stop of the processor and shows no new figure.
    uint32_t RunStateChanges() const;

    bool showFrequency_ = true;
    std::string label_ = " MIPS: ";
    std::string frequencyLabel_;
    FlashButtonClass* display_ = nullptr;
    ObjectClass* processor_ = nullptr;
    AbstractCPU_Interface* counters_ = nullptr;
    std::vector<const StateVarType*> runStates_;
    uint32_t lastTick_ = 0;
    uint32_t windowStart_ = 0;
    int samples_ = 0;
    float rateSum_ = 0;
    uint64_t previousInstructions_ = 0;
    uint32_t windowChanges_ = 0;
    bool instructionsWentBack_ = false;
    uint32_t frequencyWindowStart_ = 0;
    uint64_t previousCycles_ = 0;
    uint32_t frequencyWindowChanges_ = 0;
};

class SB_CPU_MIPS_Limit : public SBarPart_ObjectClass {
public:
    SB_CPU_MIPS_Limit(ConfigInterface* config, const char* objectName);
    ~SB_CPU_MIPS_Limit() override;

    IntegerParameterPushMenuClass* GetMenu() const { return menu_; }

private:
    bool AttachCPU(ObjectClass* object);
    bool Place(WorkfieldOwnerStatusBarClass* bar);
    void BuildSpeedLimitMenu();
    // Wide enough for the widest item the menu will hold.
    int MenuWidth() const;

    int textFieldWidth_ = 100;
    IntegerParameterPushMenuClass* menu_ = nullptr;
    ObjectClass* processor_ = nullptr;
    IntegerParameter* limit_ = nullptr;
};

ObjectClass* CreateSB_CPU_MIPS(ConfigInterface* parent, const char* objectName);
ObjectClass* CreateSB_CPU_MIPS_Limit(ConfigInterface* parent, const char* objectName);
