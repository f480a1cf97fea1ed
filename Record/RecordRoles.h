#ifndef RECORD_RECORDROLES_H
#define RECORD_RECORDROLES_H

#include "IniConfig/Settings.h"
#include "Periphery/SD/CardUpkeep.h"
#include "Roles/CardFiles.h"
#include "Roles/Pins.h"

// What the recording engine needs from the others, none of it owned: each
// part outlives the engine's CleanUp. A part left null answers as a missing
// one: without the card's files Init fails and nothing records, without its
// upkeep the card's size counts as all ones, without settings the quotas
// read as their defaults and a change stays in memory, without pins no LED.
typedef struct tagRecordRoles {
    CCardFiles* card;
    CCardUpkeep* space;
    CSettings* settings;
    CPins* pins;
} RecordRoles;

#endif
