#pragma once
// A file in no room.
