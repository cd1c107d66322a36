// placeholder until the phases land
namespace netdrill {}
