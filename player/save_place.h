#pragma once
// What stands where the save file goes, "saves/save.srm", as the load, the
// store and the start-up check all see it: nothing yet, a file, a link to
// a file that the store writes through, or something in the way.
//
// A link is followed only when every link on the way to its end is the
// user's own (plat_link_target) and it ends at a file or at nothing yet: a
// link another user planted in a folder both may write is never followed,
// and nothing in its target's folder is read, probed, written or removed.
// Such a link, a link to a directory, a directory, a FIFO or a device, and
// a file the load could neither read nor set aside, stand in the save
// file's way: the link stays, and the save RAM goes where it goes when the
// save file cannot take it.
//
// The save folder itself is judged the same way: a save folder that is a
// link is used only when every link on the way to its end is the user's
// own. One that is not is never looked into: nothing under it is read,
// made, migrated, renamed or removed, and every store goes to the fallback
// file.

#include <string>

#include "player/platform.h"
#include "player/save_files.h"
#include "player/saves.h"

struct SavePlace {
  enum Kind : uint8_t { free_name, file, linked, in_the_way };
  Kind kind;
  SaveFolder folder;     // the folder of the file a store replaces
  std::string name;      // that file's name there
  std::string path;      // its path: saves/save.srm, or the link's target
  std::string shown;     // the save file as messages name it
  PlatFileInfo info;     // what stands at `path` (a link not followed)
  // When in the way: what stands there ("saves/save.srm is a directory").
  std::string obstacle = {};
  // When in the way: a directory of its own, which a rename cannot replace
  // either (the store still tries it, and names the system's reason).
  bool directory = false;
};

// Why the save folder `dir` is not used ("" when it is): a name on its
// path that is a link not followed (plat_link_target), said as "<name> is
// a link that is not followed: <link> belongs to another user". Every name
// of a relative path is judged, from the working folder down; of an
// absolute one, its last name (the folders above it are the system's).
std::string save_folder_refusal(const std::string& dir);

// What stands at the save file's place (in the way, with the save
// folder's refusal, when the save folder is not used: nothing under it is
// looked at).
SavePlace save_place_of(const SaveSlot& slot);

// What stands in the way of the kept file, "saves/save.srm.tmp", where no
// rename can put the save RAM ("" when nothing does: a link there is
// replaced, not followed), or a file there that the load could neither
// read nor set aside.
std::string save_kept_obstacle(const SaveSlot& slot);
