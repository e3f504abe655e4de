#pragma once
// A file in no folder of src/.
