// Installs the browser preview as the transport's stand-in when the page runs without the desktop
// host. Imported first by main.tsx, so it is in place before any command is sent.
import { installStandIn, previewMode } from '../ipc/transport';
import { addPreviewListener } from './listeners';
import { previewCommand } from './simulator';

if (previewMode) installStandIn({ command: previewCommand, listen: addPreviewListener });
