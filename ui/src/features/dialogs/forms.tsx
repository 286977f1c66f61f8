// Plugs every form and confirmation into the dialog host. Each opening builds its body afresh;
// the keys rebuild a body opened again with another session or project.
import { DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { GettingStartedGuide } from '@/features/guide/guide';
import { AgentForm } from './agent-form';
import { DeleteAgent } from './delete-agent';
import { DeleteProject } from './delete-project';
import { dialogBodies } from './dialogs';
import { KeyboardHelp } from './help';
import { ProfileForm } from './profile-form';
import { closeDialog } from '@/state/dialog';
import { ProjectForm } from './project-form';
import { ReviewMode } from './reviewer';
import { SignIns } from './signins';

Object.assign(dialogBodies, {
  guide: () => (
    <>
      <DialogHeader className="sr-only">
        <DialogTitle>Getting started</DialogTitle>
        <DialogDescription>Steps to set up Brenmoor</DialogDescription>
      </DialogHeader>
      <GettingStartedGuide onClose={closeDialog} />
    </>
  ),
  project: () => <ProjectForm />,
  agent: (opts) => <AgentForm key={opts.projectId ?? ''} projectId={opts.projectId} />,
  profile: () => <ProfileForm />,
  signins: () => <SignIns />,
  help: () => <KeyboardHelp />,
  delete: (opts) => <DeleteAgent key={opts.sessionId ?? ''} sessionId={opts.sessionId ?? ''} />,
  deleteProject: (opts) => <DeleteProject key={opts.projectId ?? ''} projectId={opts.projectId ?? ''} />,
  reviewer: (opts) => <ReviewMode key={opts.projectId ?? ''} projectId={opts.projectId ?? ''} />,
} satisfies typeof dialogBodies);
