import markUrl from './dovanel-mark.svg?no-inline';

/** The name the program goes by on every screen and window title. */
export const DISPLAY_NAME = 'Dovanel';
const MARK_SIZE_PX = 34;

/** The program's mark and name, as the opening screen and the boards overview show them. */
export function WorkspaceMark() {
  return (
    <div className="workspace-identity">
      <img src={markUrl} width={MARK_SIZE_PX} height={MARK_SIZE_PX} alt="" />
      <span>{DISPLAY_NAME}</span>
    </div>
  );
}
