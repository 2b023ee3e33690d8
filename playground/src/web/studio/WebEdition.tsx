// The edition as the page mounts it: the studio over the browser's own data layer.

import WebStudio from './WebStudio';
import { webClient } from './webClient';

export default function WebEdition() {
  return <WebStudio client={webClient} />;
}
