#pragma once
// Its own folder's file, by a bare name.
