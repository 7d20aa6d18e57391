#include "tests/saved_globals.h"

#include "platform/win32/Win32_Counter.h"
#include "scenario/Tolvern.h"
#include "scenario/Tolvern_Cycle.h"
#include "scenario/Tolvern_Settings.h"

TSavedGlobals::TSavedGlobals()
    : FOGL(std::move(OGL)),
      FWindow(std::move(Window)),
      FCamera(std::move(Camera)),
      FInput(std::move(Input)),
      FLighting(std::move(Lighting)),
      FTimer(std::move(Timer)),
      FFirstMode(FirstMode),
      FSecondMode(SecondMode),
      FSwitchDelay(SwitchDelay),
      FPhysicsTime(PhysicsTime),
      FSwitchTime(SwitchTime),
      FGroundBody(GroundBody),
      FLightDataLocation(LightDataLocation),
      FNumLightsLocation(NumLightsLocation),
      FMaterialDiffuseLocation(MaterialDiffuseLocation) {}

TSavedGlobals::~TSavedGlobals() {
    OGL = std::move(FOGL);
    Window = std::move(FWindow);
    Camera = std::move(FCamera);
    Input = std::move(FInput);
    Lighting = std::move(FLighting);
    Timer = std::move(FTimer);
    FirstMode = FFirstMode;
    SecondMode = FSecondMode;
    SwitchDelay = FSwitchDelay;
    PhysicsTime = FPhysicsTime;
    SwitchTime = FSwitchTime;
    GroundBody = FGroundBody;
    LightDataLocation = FLightDataLocation;
    NumLightsLocation = FNumLightsLocation;
    MaterialDiffuseLocation = FMaterialDiffuseLocation;
    ResetPerformanceClock();
}
