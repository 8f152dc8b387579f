import { openUrl } from '../backend.js';

// A link to an outside page. It opens in the system's browser through the
// bridge: a plain link would take the window itself away from the interface.
export default function ExternalLink({ href, className, children, title }) {
  const open = (event) => {
    event.preventDefault();
    event.stopPropagation();
    openUrl(href).catch(() => {});
  };
  return (
    <a href={href} className={className} title={title} onClick={open} rel="noreferrer">
      {children}
    </a>
  );
}
