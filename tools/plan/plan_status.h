#pragma once
// The exit statuses of kelvarine-plan --plan, which the image tool reads.

enum Plan_status
{
  Plan_entered = 0,             // the loader would enter the kernel
  Plan_stopped = 1,             // it would stop; its message ends the plan
  Plan_bad_arguments = 2,
  Plan_unmapped_access = 3,     // its code touched memory of no RAM or image
  Plan_image_too_large = 4,     // one line says so; the loader's code did not run
};
