// The banner (title, ownership notice, the products it works with) and the usage screen.
#ifndef KLOV_APP_BANNER_H_
#define KLOV_APP_BANNER_H_

namespace klov {

constexpr const char* ReleaseDate = "June 7, 1996";

// brief: the banner only. Otherwise the banner and the usage screen, then exit code 1.
void ShowBanner(bool brief);

// The usage screen alone, the lines that follow the banner in its full form.
void ShowUsageScreen();

}  // namespace klov

#endif  // KLOV_APP_BANNER_H_
