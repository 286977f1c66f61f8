// What the sidebar reaches of the getting-started guide, the launch screen and the update notice.
// Those views set these members when their modules load; until then the entries do nothing, the
// guide row stays away and the notice shows nothing.
import type { ComponentType } from 'react';

export const sidebarLinks: {
  // Shows the launch screen again ("Play the welcome again").
  replayLaunch: () => void;
  // Un-hides the guide; the menu then opens it as a dialog.
  showGuide: () => void;
  // Whether the guide fills the empty workspace (the sidebar then offers its "Getting started" row).
  guideInWorkspace: () => boolean;
  // The guide's steps: how many are done, of how many.
  guideProgress: () => { done: number; total: number };
  // A check for a newer version; `asked` when the user asked for it.
  checkForUpdates: (asked: boolean) => void;
  // The card at the foot of the sidebar.
  UpdateNotice: ComponentType;
} = {
  replayLaunch: () => {},
  showGuide: () => {},
  guideInWorkspace: () => false,
  guideProgress: () => ({ done: 0, total: 0 }),
  checkForUpdates: () => {},
  UpdateNotice: () => null,
};
