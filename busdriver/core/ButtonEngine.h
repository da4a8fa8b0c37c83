#pragma once
// The button engine: a button edge performs every row of an action table
// that matches its code, its event, the surface's mode and modifiers.

#include "busdriver/core/ButtonActionTable.h"
#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>
#include <span>

namespace core {

// Every matching row in table order; a modifier row changes mShift for the
// rows after it in the same walk.
void HandleButtonEvent(SurfaceEmulator& surface, std::span<const ButtonAction> table, uint16_t code, uint8_t event);
// With the surface's own table, through the rows of the code for the
// surface's mode and the edge only: the same rows in the same order.
void HandleButtonEvent(SurfaceEmulator& surface, uint16_t code, uint8_t event);

// Element `index` of state variable `key`, or null when the key is unknown or
// the index not below the variable's element count.
uint32_t* FindStateVariable(SurfaceEmulator& surface, uint32_t key, uint32_t index);
// The variable's maximum (0 for an unknown key).
uint32_t StateVariableMaximum(uint32_t key);

} // namespace core
