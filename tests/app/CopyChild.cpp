// The child of the crash test: the real window on the database given, every row of the upper grid
// selected, one copy button pressed. With a write number, the child kills itself with SIGKILL at
// that write of the copy, as a power cut or kill -9 would stop it there. When the copy ends it
// prints the number of writes the copy made and exits 0, or 3 when a message was shown.
//   copy_child <database> <button: 0 parametrised, 1 table insert, 2 key list> <write or 0>
#include <signal.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/LayoutBinding.h"
#include "app/Main.h"
#include "forms/Application.h"
#include "support/FaultVfs.h"
#include "support/MessageBoxWatcher.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string path = argv[1];
  const int button = std::atoi(argv[2]);
  const long kill_at = std::atol(argv[3]);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  Application->Initialize();
  testing_support::MessageBoxWatcher watcher;
  testing_support::FaultVfs vfs;

  TForm1 form(nullptr, BindLayoutToDatabase(StoredMainLayout(), path));
  form.Show();
  form.Bt_Open->Click();
  form.DBGrid1->SelectedRows()->SelectAll();
  watcher.clear();
  vfs.ResetCounts();
  if (kill_at > 0) vfs.HookWrite(kill_at, [] { raise(SIGKILL); });
  TBitBtn* buttons[] = {form.Bt_ClonePSQL, form.Bt_CloneInsert, form.Bt_ClonePK};
  buttons[button]->Click();
  std::printf("%ld\n", vfs.Count(testing_support::FaultVfs::Operation::Write));
  for (const QString& text : watcher.texts()) std::fprintf(stderr, "%s\n", qPrintable(text));
  form.Close();
  return watcher.texts().empty() ? 0 : 3;
}
